#pragma once

namespace corvidane {

// One window per project. Claims the project of the ProgramFolder for this
// process's window; when another Corvidane window has it, says so in a box
// and returns false: the second window does not open, since two windows
// would each show and change the same pages without knowing of the other.
bool claimProjectForWindow();

} // namespace corvidane
