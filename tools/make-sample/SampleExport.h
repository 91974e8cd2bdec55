#pragma once
// make-sample --export: the "Save as Reel-Cast" dialog's export from the command line.

#include <functional>
#include <string>

namespace Vorel::sample {

// argv[1] is "--export"; usage prints why the arguments are refused and returns its exit code.
int exportCommand(int argc, char** argv, const std::function<int(const std::string& why)>& usage);

} // namespace Vorel::sample
