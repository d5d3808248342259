#pragma once

#include <ostream>

namespace corvidane::test {

// Parameter rows print as their names in test listings. A test file brings
// this into the namespace of its rows with `using test::PrintTo;`.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

} // namespace corvidane::test
