#ifndef FUZZ_CHECKS_H
#define FUZZ_CHECKS_H

#include <QByteArray>

// What the tools must keep to whatever bytes they are handed, checked in process: arbitrary bytes
// as an input picture, loaded the way the tool loads a file, then converted in every layout, with
// and without the turn, into memory; as given palettes; as a run's info file for the view; as an
// existing output the guard looks at, and as a picture whose size a list reads from its header.
// A broken promise aborts, so that the fuzzer keeps the input and a test replaying it fails.
namespace FuzzChecks {

// Runs every check on bytes. The console must be silenced by the caller.
void checkInput(const QByteArray &bytes);

} // namespace FuzzChecks

#endif
