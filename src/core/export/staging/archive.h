#pragma once
// The zip archives of the hand-off. An archive is read and written through
// descriptors that fileio resolved, never by name: a link planted at its
// name or on the way is refused, and the new archive is written beside the
// old one and renamed over it, so a failure never leaves a torn one.
#include <string>

namespace kestro {

// The bytes of an archive's entry, when the archive and the entry are there.
bool zipEntry(const std::string& archive, const std::string& name, std::string& bytes);

// Adds the file, under its bare name, to the archive (made when missing);
// an entry of that name is replaced. Throws.
void addToZip(const std::string& source, const std::string& archive);

}  // namespace kestro
