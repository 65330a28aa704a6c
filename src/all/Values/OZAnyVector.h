#pragma once
// Ordered list of OZAny values: JSON arrays, lists in configurations and
// results.
//
// Ownership: a value type. It owns its std::vector<OZAny> through a pointer
// allocated by every constructor; copies are deep (every element is copied,
// so nested maps and lists too). There is no move: moving copies.
//
// Threads: not safe for concurrent use; copy rather than share. Control side
// only: every operation that adds elements allocates.

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Values/OZAny.h"

namespace orvane {

class OZAnyVector {
 public:
  using iterator = std::vector<OZAny>::iterator;
  using const_iterator = std::vector<OZAny>::const_iterator;

  OZAnyVector();
  OZAnyVector(std::initializer_list<OZAny> values);

  /// Copies of the elements of [first, last), in order.
  template <std::input_iterator Iterator>
  OZAnyVector(Iterator first, Iterator last) : values(std::make_unique<std::vector<OZAny>>(first, last)) {}

  /// One element per item, each an OZAny built from it (texts become kind 5).
  template <typename T>
  explicit OZAnyVector(const std::vector<T>& items) : values(std::make_unique<std::vector<OZAny>>()) {
    values->reserve(items.size());
    for (const T& item : items) values->push_back(OZAny(item));
  }

  OZAnyVector(const OZAnyVector& other);
  OZAnyVector& operator=(const OZAnyVector& other);
  ~OZAnyVector();

  std::size_t size() const;

  /// The element at `index`, which must be below size() (not checked).
  OZAny& operator[](std::size_t index);
  const OZAny& operator[](std::size_t index) const;

  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;

  /// Both append a copy of `value`.
  void push_back(const OZAny& value);
  void emplace_back(const OZAny& value);
  void reserve(std::size_t count);

 private:
  std::unique_ptr<std::vector<OZAny>> values;
};

}  // namespace orvane
