#pragma once

// The program's texts by string id: captions, labels, menu texts and messages of every window. English
// only; the ids are those every window asks for.

#include <string>

namespace Vorel {

// Sets out to the text of id and returns true; a missing id leaves out unchanged and returns false.
bool loadString(int id, std::string& out);
// The text of id; empty for a missing id.
std::string loadStringCopy(int id);

} // namespace Vorel
