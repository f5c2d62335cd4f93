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

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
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
  enum class Kind : std::uint8_t { Empty, Bool, Int, Float, Text, List, Map };

  Value() noexcept {}
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : kind_(Kind::Bool) { u_.bits = b ? 1 : 0; }
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  Value(T i) {
    u_.bits = std::bit_cast<std::uint64_t>(checked_int(i));
    kind_ = Kind::Int;
  }
  Value(double d) noexcept : kind_(Kind::Float) { u_.bits = std::bit_cast<std::uint64_t>(d); }
  Value(const char* s) : Value(std::string(s)) {}
  Value(std::string s) noexcept : kind_(Kind::Text) { std::construct_at(&u_.text, std::move(s)); }
  Value(std::string_view s) : Value(std::string(s)) {}
  Value(List l) noexcept : kind_(Kind::List) { std::construct_at(&u_.list, std::move(l)); }
  Value(Record r) noexcept : kind_(Kind::Map) { std::construct_at(&u_.map, std::move(r)); }

  // A copy that throws (out of memory) leaves the target as it was; a moved
  // from value keeps its kind with the content moved out, as a moved-from
  // text, list or record is left.
  Value(const Value& other) {
    switch (other.kind_) {
      case Kind::Text: std::construct_at(&u_.text, other.u_.text); break;
      case Kind::List: std::construct_at(&u_.list, other.u_.list); break;
      case Kind::Map: std::construct_at(&u_.map, other.u_.map); break;
      default: u_.bits = other.u_.bits; break;
    }
    kind_ = other.kind_;
  }
  Value(Value&& other) noexcept { take(other); }
  Value& operator=(const Value& other) {
    if (this == &other) return *this;
    if (!holds_heap() && !other.holds_heap()) {
      u_.bits = other.u_.bits;
      kind_ = other.kind_;
      return *this;
    }
    Value copy(other);
    return *this = std::move(copy);
  }
  Value& operator=(Value&& other) noexcept {
    if (this == &other) return *this;
    if (!holds_heap()) {
      take(other);
      return *this;
    }
    // `other` may live inside this value's own list or record: move it out
    // before that content is destroyed.
    Value moved(std::move(other));
    destroy_heap();
    take(moved);
    return *this;
  }
  ~Value() {
    if (holds_heap()) destroy_heap();
  }

  [[nodiscard]] Kind kind() const { return kind_; }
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
  [[nodiscard]] bool as_bool() const {
    if (!is_bool()) throw_kind("a truth value");
    return u_.bits != 0;
  }
  [[nodiscard]] std::int64_t as_int() const {
    if (!is_int()) throw_kind("an integer");
    return std::bit_cast<std::int64_t>(u_.bits);
  }
  [[nodiscard]] double as_float() const {
    if (!is_float()) throw_kind("a fractional number");
    return std::bit_cast<double>(u_.bits);
  }
  [[nodiscard]] const std::string& text() const {
    if (!is_text()) throw_kind("a text");
    return u_.text;
  }
  [[nodiscard]] const List& list() const {
    if (!is_list()) throw_kind("a list");
    return u_.list;
  }
  [[nodiscard]] List& list() {
    if (!is_list()) throw_kind("a list");
    return u_.list;
  }
  [[nodiscard]] const Record& map() const {
    if (!is_map()) throw_kind("a mapping");
    return u_.map;
  }
  [[nodiscard]] Record& map() {
    if (!is_map()) throw_kind("a mapping");
    return u_.map;
  }

  // Makes this value the text `s`; a text it holds keeps its memory for the
  // new one (a host that labels a reused table row by row).
  void assign_text(std::string_view s) {
    if (is_text())
      u_.text.assign(s);
    else
      *this = Value(std::string(s));
  }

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
  [[noreturn]] void throw_kind(const char* what) const;

  // Only texts, lists and records own memory; the other kinds are their bits.
  [[nodiscard]] bool holds_heap() const { return kind_ >= Kind::Text; }
  void destroy_heap() noexcept {
    switch (kind_) {
      case Kind::Text: std::destroy_at(&u_.text); break;
      case Kind::List: std::destroy_at(&u_.list); break;
      case Kind::Map: std::destroy_at(&u_.map); break;
      default: break;
    }
  }
  // Moves the content of `other` into this value, which holds nothing that
  // owns memory.
  void take(Value& other) noexcept {
    if (other.holds_heap()) {
      take_heap(other);
      return;
    }
    u_.bits = other.u_.bits;
    kind_ = other.kind_;
  }
  // The text, list or record of `other`. Out of line: inlined where the
  // kind of `other` is known, GCC 12 warns about the members of the kinds
  // it is not as if they could be read.
  void take_heap(Value& other) noexcept;

  // One of: the bits of a truth value (0 or 1), an integer or a double; a
  // text; a list; a record. `kind_` tells which.
  union Storage {
    std::uint64_t bits;
    std::string text;
    List list;
    Record map;
    Storage() noexcept : bits(0) {}
    ~Storage() {}
  } u_;
  Kind kind_ = Kind::Empty;
};

// Text forms of a value, used by the host log and the record dump.
//
// display_text: a text as it is, anything else as repr_text.
// repr_text: texts between single quotes, numbers by the number text rule,
// True/False/None, lists as [a, b] and maps as {'k': v}.
std::string display_text(const Value& v);
std::string repr_text(const Value& v);

}  // namespace velmora
