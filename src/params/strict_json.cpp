// Strict JSON (RFC 8259) for the system and public parameter files, read with
// nlohmann's SAX parser into Values with number kinds.
//
// Where the library is more lenient than the standard or than the record
// files need, it is closed here:
// - it skips a leading UTF-8 byte-order mark: a text that starts with one is
//   rejected before the library sees it;
// - it reads an integer literal beyond the 64-bit range as a double: the raw
//   text of every fractional number is checked for a point or an exponent;
// - unsigned integers above INT64_MAX, numbers that overflow a double, and
//   nesting deeper than kMaxNestingDepth are rejected;
// - a name given twice keeps the later value at the place of the first (the
//   library's ordered_json would keep the first value).
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "params/record_format.hpp"

// GCC 12 reports a false "may be used uninitialized" inside std::variant's
// move when a Value built from a scalar is moved into its container.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace velmora {

namespace {

using json = nlohmann::json;

class ValueBuilder : public nlohmann::json_sax<json> {
 public:
  bool null() override { return put(Value()); }
  bool boolean(bool b) override { return put(Value(b)); }
  bool number_integer(number_integer_t v) override { return put(Value(static_cast<std::int64_t>(v))); }
  bool number_unsigned(number_unsigned_t v) override {
    if (v > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return refuse("integer out of the 64-bit range");
    }
    return put(Value(static_cast<std::int64_t>(v)));
  }
  bool number_float(number_float_t v, const string_t& raw) override {
    if (raw.find_first_of(".eE") == string_t::npos) return refuse("integer out of the 64-bit range");
    if (!std::isfinite(v)) return refuse("number out of range");
    return put(Value(static_cast<double>(v)));
  }
  bool string(string_t& s) override { return put(Value(std::move(s))); }
  bool binary(binary_t&) override { return refuse("binary value"); }

  bool start_object(std::size_t) override {
    if (frames_.size() >= static_cast<std::size_t>(kMaxNestingDepth)) return refuse("nesting too deep");
    frames_.push_back(Frame{Value(Record()), {}});
    return true;
  }
  bool key(string_t& k) override {
    frames_.back().key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    if (frames_.size() >= static_cast<std::size_t>(kMaxNestingDepth)) return refuse("nesting too deep");
    frames_.push_back(Frame{Value(List()), {}});
    return true;
  }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    return refuse(ex.what());
  }

  std::string error;
  Value root;
  bool has_root = false;

 private:
  struct Frame {
    Value container;
    std::string key;
  };

  bool refuse(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }

  bool put(Value&& v) {
    if (frames_.empty()) {
      root = std::move(v);
      has_root = true;
      return true;
    }
    Frame& top = frames_.back();
    if (top.container.is_map()) {
      top.container.map().set(top.key, std::move(v));
    } else {
      top.container.list().push_back(std::move(v));
    }
    return true;
  }

  bool close() {
    Value done = std::move(frames_.back().container);
    frames_.pop_back();
    return put(std::move(done));
  }

  std::vector<Frame> frames_;
};

}  // namespace

Record parse_strict_json(std::string_view prepared) {
  if (prepared.substr(0, 3) == "\xEF\xBB\xBF") throw ParseFailure("JSON: a byte-order mark is not allowed");
  ValueBuilder builder;
  bool ok = json::sax_parse(prepared.begin(), prepared.end(), &builder, nlohmann::detail::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok || !builder.has_root) {
    throw ParseFailure("JSON: " + (builder.error.empty() ? std::string("malformed text") : builder.error));
  }
  if (!builder.root.is_map()) throw ParseFailure("JSON: the text is not an object");
  return std::move(builder.root.map());
}

}  // namespace velmora
