#pragma once

#include <QString>

#include <cstddef>
#include <string>

namespace Vorel {

// Recorder texts (titles, text-in lines) carry no encoding: valid UTF-8 is read as UTF-8, anything else
// as Latin-1. The text ends at the first NUL or at size bytes.
QString recorderText(const char* text, std::size_t size);
std::string recorderTextUtf8(const char* text, std::size_t size);

} // namespace Vorel
