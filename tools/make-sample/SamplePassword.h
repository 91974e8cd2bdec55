#pragma once
// Passwords come from a file or from standard input ("-"), never from the command line, where any user
// of the machine reads them (/proc/PID/cmdline). One line each; with several read from standard input,
// lines are taken in the order they are asked for.

#include <string>

namespace Vorel::sample {

// The first line of the file at `from` ("-": the next line of standard input), without its line end,
// into out (wiped first). Standard input that is a terminal is asked with question on standard error and
// read without echo, as a password box hides what is typed. False with why set when it cannot be read or
// is empty. The buffers it reads through are wiped; the caller wipes out once used (wipePassword).
bool readPassword(const std::string& from, const std::string& question, std::string& out, std::string& why);
void wipePassword(std::string& password);

} // namespace Vorel::sample
