/*
 * Handles the kind-dependent work of Value: conversion to double, moving owned content, strict
 * comparison and text forms, each a switch over the kind tag. The tag tells which union member is
 * live, so a branch may touch just the member its case names. Comparison and text output recurse
 * through lists and records, and mismatched kinds surface as a TypeError built from kind_name.
 */
#include "core/value.hpp"

#include <cstring>

#include "core/number.hpp"

namespace velmora {

// A text is refused, never parsed, so "12" throws. Integers beyond 2^53 in magnitude may be
// rounded.
double Value::to_double() const {
  switch (kind()) {
    case Kind::Int: return static_cast<double>(as_int());
    case Kind::Float: return as_float();
    case Kind::Bool: return as_bool() ? 1.0 : 0.0;
    default: throw Error("TypeError: a number was expected, got '" + std::string(kind_name()) + "'");
  }
}

std::string_view Value::kind_name() const {
  switch (kind()) {
    case Kind::Empty: return "NoneType";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Float: return "float";
    case Kind::Text: return "str";
    case Kind::List: return "list";
    case Kind::Map: return "dict";
  }
  return "?";
}

// The target must own nothing on entry: construct_at starts a new member without destroying an old
// one, which would leak. `other` keeps its kind, so its destructor still destroys the moved-from
// member.
void Value::take_heap(Value& other) noexcept {
  switch (other.kind_) {
    case Kind::Text: std::construct_at(&u_.text, std::move(other.u_.text)); break;
    case Kind::List: std::construct_at(&u_.list, std::move(other.u_.list)); break;
    case Kind::Map: std::construct_at(&u_.map, std::move(other.u_.map)); break;
    default: u_.bits = other.u_.bits; break;
  }
  kind_ = other.kind_;
}

void Value::throw_kind(const char* what) const {
  throw Error(std::string("TypeError: ") + what + " was expected, got '" + std::string(kind_name()) + "'");
}

bool Value::identical(const Value& other) const {
  // With the kinds known to match, the accessors below cannot throw.
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case Kind::Empty: return true;
    case Kind::Bool: return as_bool() == other.as_bool();
    case Kind::Int: return as_int() == other.as_int();
    case Kind::Float: {
      // Bit identity, so that -0.0 and 0.0 (and NaNs) are told apart.
      double a = as_float(), b = other.as_float();
      return std::memcmp(&a, &b, sizeof a) == 0;
    }
    case Kind::Text: return text() == other.text();
    case Kind::List: {
      const auto& a = list();
      const auto& b = other.list();
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!a[i].identical(b[i])) return false;
      return true;
    }
    case Kind::Map: {
      const auto& a = map();
      const auto& b = other.map();
      if (a.size() != b.size()) return false;
      auto ib = b.begin();
      // Both records are walked in step, so field order counts: {'a': 1, 'b': 2} and {'b': 2, 'a':
      // 1} differ. The size check keeps ib from passing the end.
      for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib)
        if (ia->first != ib->first || !ia->second.identical(ib->second)) return false;
      return true;
    }
  }
  return false;
}

std::string repr_text(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Empty: return "None";
    case Value::Kind::Bool: return v.as_bool() ? "True" : "False";
    case Value::Kind::Int:
    case Value::Kind::Float: return number_text(v);
    case Value::Kind::Text: return "'" + v.text() + "'";
    case Value::Kind::List: {
      std::string out = "[";
      bool first = true;
      for (const auto& e : v.list()) {
        if (!first) out += ", ";
        first = false;
        // Recursing here rather than through display_text keeps nested texts quoted, as in [None,
        // 'a'].
        out += repr_text(e);
      }
      return out + "]";
    }
    case Value::Kind::Map: {
      std::string out = "{";
      bool first = true;
      for (const auto& [k, e] : v.map()) {
        if (!first) out += ", ";
        first = false;
        out += "'" + k + "': " + repr_text(e);
      }
      return out + "}";
    }
  }
  return "";
}

std::string display_text(const Value& v) { return v.is_text() ? v.text() : repr_text(v); }

}  // namespace velmora
