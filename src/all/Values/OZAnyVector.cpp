/*
 * Keeps a heap-allocated std::vector of OZAny and forwards each operation to it. Every constructor
 * allocates that vector and no method gives it up, so the methods dereference the pointer without
 * a null check. References and iterators handed out point into the vector: growth past its
 * capacity or an assignment to the list invalidates them.
 */
#include "Values/OZAnyVector.h"

namespace orvane {

OZAnyVector::OZAnyVector() : values(std::make_unique<std::vector<OZAny>>()) {}

OZAnyVector::OZAnyVector(std::initializer_list<OZAny> items) : values(std::make_unique<std::vector<OZAny>>(items)) {}

OZAnyVector::OZAnyVector(const OZAnyVector& other) : values(std::make_unique<std::vector<OZAny>>(*other.values)) {}

OZAnyVector& OZAnyVector::operator=(const OZAnyVector& other) {
  // The copy is finished before the old vector is released, so a failed copy leaves this list
  // unchanged.
  if (this != &other) values = std::make_unique<std::vector<OZAny>>(*other.values);
  return *this;
}

OZAnyVector::~OZAnyVector() = default;

std::size_t OZAnyVector::size() const { return values->size(); }

OZAny& OZAnyVector::operator[](std::size_t index) { return (*values)[index]; }
const OZAny& OZAnyVector::operator[](std::size_t index) const { return (*values)[index]; }

OZAnyVector::iterator OZAnyVector::begin() { return values->begin(); }
OZAnyVector::iterator OZAnyVector::end() { return values->end(); }
OZAnyVector::const_iterator OZAnyVector::begin() const { return values->cbegin(); }
OZAnyVector::const_iterator OZAnyVector::end() const { return values->cend(); }

void OZAnyVector::push_back(const OZAny& value) { values->push_back(value); }
void OZAnyVector::emplace_back(const OZAny& value) { values->push_back(value); }
void OZAnyVector::reserve(std::size_t count) { values->reserve(count); }

}  // namespace orvane
