// The 3D comment: tells whether the annotation carries a U3D or PRC model and copies the model
// into a temporary file of the host's, in pieces the host may stop between.
#pragma once

#include "vellodoc/PDFComment.h"

namespace vellodoc {

class PDF3DComment final : public PDFComment {
 public:
  using PDFComment::PDFComment;

  zq::String exportDataToTempFile(const zq::String& key, const zq::String& prefix, int counter) override;
  // The annotation keeps the appearance stored with it.
  void generateAppearance(vqt::Dict&) override {}
  void getProperties(vqt::Dict& properties) override;
  // Property 48 as get3DSubtype gives it; the others as every comment gives them.
  void getProperty(vqt::Dict& properties, int id) override;

  // Property 48: the annotation's subtype when /3DD is a stream of /Subtype /U3D or /PRC, else "".
  void get3DSubtype(vqt::Dict& properties);
  // The model copied into the host's temporary file: the file's name, or the null string (no
  // client, an unknown format, a refused prefix, a stop asked by the host, an error).
  zq::String export3DFileDataToTempFile(const zq::String& prefix, int counter);

  // Largest piece handed to the host at once.
  static constexpr size_t kPieceSize = 2048;
  // Longest temporary file name.
  static constexpr size_t kMaxNameLength = 255;
};

}  // namespace vellodoc
