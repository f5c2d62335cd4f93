// Composing the entry lines of the two record files.
#include <cmath>

#include "core/number.hpp"
#include "params/record_format.hpp"
#include "params/records.hpp"

namespace velmora {

namespace {

enum class Piece { Text, Number, AbsNumber };

struct FieldFormat {
  const char* name;
  Piece piece;
  int decimals;  // number fields only
};

constexpr FieldFormat kUserFormat[] = {
    {"name", Piece::Text, 0},
    {"planTotalShares", Piece::Number, 0},
    {"minHoldPercent", Piece::Number, 2},
    {"isAutoParam", Piece::Text, 0},
    {"basePrice", Piece::Number, 4},
    {"upPrice", Piece::Number, 4},
    {"downPrice", Piece::Number, 4},
    {"upGridRate", Piece::Number, 3},
    {"downGridRate", Piece::AbsNumber, 3},
    {"oneGridAmount", Piece::Number, 0},
    {"firstBuyFlag", Piece::Text, 0},
    {"firstBuyGrids", Piece::Number, 0},
    {"planPositionAmount", Piece::Number, 0},
    {"sellOnlyOneAtLoss", Piece::Text, 0},
};

constexpr FieldFormat kSystemFormat[] = {
    {"code", Piece::Text, 0},
    {"gridGrowthPercent", Piece::Number, 4},
    {"goldenValue", Piece::Number, 4},
    {"contiuneBuyCnt", Piece::Number, 0},
    {"contiuneSellCnt", Piece::Number, 0},
    {"fallbackRate", Piece::Number, 4},
    {"reboundRate", Piece::Number, 4},
    {"max_price", Piece::Number, 4},
    {"min_price", Piece::Number, 4},
    {"lastTradeType", Piece::Text, 0},
    {"inflectPointRestart", Piece::Text, 0},
    {"last_exrights_date", Piece::Text, 0},
    {"lowLevelHorStart", Piece::Text, 0},
    {"lowLevelHorEnd", Piece::Text, 0},
    {"bottomUpFlag", Piece::Text, 0},
    {"bottomUpStart", Piece::Text, 0},
    {"bottomUpEnd", Piece::Text, 0},
};

// The text form of a value standing in a text field.
std::string text_form(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Text: return v.text();
    case Value::Kind::Bool: return v.as_bool() ? "True" : "False";
    case Value::Kind::Empty: return "None";
    case Value::Kind::Int:
    case Value::Kind::Float: return number_text(v);
    default: return repr_text(v);
  }
}

// Whether quoted_text would write `text` unchanged between its quotes: no
// double quote, backslash, control character or lead byte of a curly quote.
bool written_as_it_is(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '"' || c == '\\' || c == 0xE2) return false;
  }
  return true;
}

// A text field's piece, without a copy of a text that needs no escape.
void append_text_piece(std::string& line, const Value& v) {
  if (v.is_text() && written_as_it_is(v.text())) {
    line += '"';
    line += v.text();
    line += '"';
  } else {
    line += quoted_text(text_form(v));
  }
}

std::string number_piece(const char* field, const Value& v, bool absolute_first, int decimals) {
  if (v.is_bool()) return v.as_bool() ? "1" : "0";
  if (!v.is_number()) {
    throw Error(std::string("TypeError: the field ") + field + " holds " + std::string(v.kind_name()) +
                ", not a number");
  }
  if (v.is_float() && !std::isfinite(v.as_float())) {
    throw Error(std::string("cannot write the non-finite number ") + number_text(v) + " of the field " + field);
  }
  return rounded_number_text(absolute_first ? absolute(v) : v, decimals);
}

template <std::size_t N>
std::string compose(const std::string& code, const Record& rec, const FieldFormat (&format)[N]) {
  std::string line;
  line.reserve(512);  // an entry line is a few hundred bytes
  line += quoted_text(code);
  line += ":{";
  bool first = true;
  // Records read from a file hold these fields in this order: each is looked
  // for at its place first.
  for (std::size_t place = 0; place < N; ++place) {
    const FieldFormat& f = format[place];
    const Value* found = rec.find_hinted(f.name, place);
    const Value& v = found != nullptr ? *found : rec.at(f.name);
    if (!first) line += ',';
    first = false;
    line += '"';
    line += f.name;
    line += "\":";
    if (f.piece == Piece::Text) {
      append_text_piece(line, v);
    } else {
      line += number_piece(f.name, v, f.piece == Piece::AbsNumber, f.decimals);
    }
  }
  line += "},\n";
  return line;
}

}  // namespace

std::string compose_entry_line_user(const std::string& code, const Record& rec) {
  return compose(code, rec, kUserFormat);
}

std::string compose_entry_line_system(const std::string& code, const Record& rec) {
  return compose(code, rec, kSystemFormat);
}

}  // namespace velmora
