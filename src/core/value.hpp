// Value: one value of a plan record, a parameter file or a host object.
//
// A value is empty (None), a truth value, an integer (64-bit), a fractional
// number (an IEEE 754 double), a text (UTF-8), a list, or an ordered map
// (Record). Numbers keep their kind: 1000 and 1000.0 are different values
// that compare equal, print differently and survive every save and load with
// their kind. Arithmetic with kinds is in core/number.hpp.
//
// A Record is an ordered map from field name to Value (core/ordered_map.hpp):
// fields keep the order in which they were read or created, assignment keeps
// the place, and looking up a missing field is an error that never inserts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/ordered_map.hpp"

namespace velmora {

class Value;
using List = std::vector<Value>;

class Record : public OrderedMap<Value> {
 public:
  using OrderedMap<Value>::OrderedMap;
};

class Value {
 public:
  enum class Kind { Empty, Bool, Int, Float, Text, List, Map };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  Value(T i) : v_(checked_int(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(List l) : v_(std::move(l)) {}
  Value(Record r) : v_(std::move(r)) {}

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(v_.index()); }
  [[nodiscard]] bool is_empty() const { return kind() == Kind::Empty; }
  [[nodiscard]] bool is_bool() const { return kind() == Kind::Bool; }
  [[nodiscard]] bool is_int() const { return kind() == Kind::Int; }
  [[nodiscard]] bool is_float() const { return kind() == Kind::Float; }
  // Integer or fractional (a truth value is not a number here, see is_numeric).
  [[nodiscard]] bool is_number() const { return is_int() || is_float(); }
  // A number or a truth value: what arithmetic accepts (True counts as 1).
  [[nodiscard]] bool is_numeric() const { return is_number() || is_bool(); }
  [[nodiscard]] bool is_text() const { return kind() == Kind::Text; }
  [[nodiscard]] bool is_list() const { return kind() == Kind::List; }
  [[nodiscard]] bool is_map() const { return kind() == Kind::Map; }

  // Accessors throw Error when the value is of another kind.
  [[nodiscard]] bool as_bool() const { return get<bool>("a truth value"); }
  [[nodiscard]] std::int64_t as_int() const { return get<std::int64_t>("an integer"); }
  [[nodiscard]] double as_float() const { return get<double>("a fractional number"); }
  [[nodiscard]] const std::string& text() const { return get<std::string>("a text"); }
  [[nodiscard]] const List& list() const { return get<List>("a list"); }
  [[nodiscard]] List& list() { return get_mut<List>("a list"); }
  [[nodiscard]] const Record& map() const { return get<Record>("a mapping"); }
  [[nodiscard]] Record& map() { return get_mut<Record>("a mapping"); }

  // The value of a number or truth value as a double (float(x)); Error otherwise.
  [[nodiscard]] double to_double() const;

  // The name of the kind, for messages ("int", "float", "str", ...).
  [[nodiscard]] std::string_view kind_name() const;

  // Structural identity: same kind and same content (1 and 1.0 differ).
  // For the arithmetic equality where 1 == 1.0 see operator== in number.hpp.
  [[nodiscard]] bool identical(const Value& other) const;

 private:
  template <class T>
  static std::int64_t checked_int(T i) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      if (i > static_cast<T>(INT64_MAX)) throw Error("integer out of range");
    }
    return static_cast<std::int64_t>(i);
  }
  template <class T>
  const T& get(const char* what) const {
    if (const T* p = std::get_if<T>(&v_)) return *p;
    throw_kind(what);
  }
  template <class T>
  T& get_mut(const char* what) {
    if (T* p = std::get_if<T>(&v_)) return *p;
    throw_kind(what);
  }
  [[noreturn]] void throw_kind(const char* what) const;

  std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Record> v_;
};

// Text forms of a value, used by the host log and the record dump.
//
// display_text: a text as it is, anything else as repr_text.
// repr_text: texts between single quotes, numbers by the number text rule,
// True/False/None, lists as [a, b] and maps as {'k': v}.
std::string display_text(const Value& v);
std::string repr_text(const Value& v);

}  // namespace velmora
