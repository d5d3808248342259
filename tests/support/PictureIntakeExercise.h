#pragma once

#include <QByteArray>
#include <QString>

namespace corvidane::test {

// Runs picture intake over `bytes` as the program does with a picture file:
// the picture reader (which picks its decoder by content; the name ends in
// .fax, so data without a known signature reaches the raw fax decoder), then
// the white page with the fitted picture. Damage is expected to end in
// corvidane::Error; anything else that goes wrong (another exception, a
// picture over the size limits, a page of the wrong size) is returned as a
// description, empty when all held. Shared by the fuzz target and the replay
// test.
QString exercisePictureIntake(const QByteArray& bytes);

} // namespace corvidane::test
