#pragma once
// Fonts the reports draw with. Arial, Times New Roman and Courier New are drawn with their metric
// twins (Liberation). Sans and Serif come from in-memory copies of the regular faces, registered
// once per process under a family of their own that has no bold file: bold is then made by the
// font engine from the same face, so a PDF embeds one face per family instead of two, and the
// copies carry no hinting programs (the PDF engine loads every used glyph hinted at the em size,
// which the printout never needs).

#include <QString>

namespace rl {

// The Qt family for a report family (falls back to the system family when the copy cannot be
// made, e.g. the face is missing or is not TrueType).
QString FamiliaQt(const QString& familia);

}  // namespace rl
