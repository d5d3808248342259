#pragma once

#include <QString>

namespace corvidane {

// A word's characters in the order they stand on the page from left to
// right, for a word written right to left (Hebrew, Arabic) wholly or in
// part: the bidirectional reordering of a single word, its direction taken
// from its first strong character, neutrals between two characters of one
// direction taking it and others the word's, combining marks that of the
// character before them. Characters move one by one, marks too, as readers
// that turn the text back into reading order expect. A word without
// right-to-left characters comes back as it is.
QString visualOrder(const QString& word);

} // namespace corvidane
