// Writes the values of a form's AcroForm fields into its XFA "datasets" packet before the
// document is saved, so that both descriptions of the form agree. The packets are read once, when
// the forms handler attaches the handler; each export changes the data tree in place and hands a
// serialized copy to the document thread.
//
// The trees follow the property-tree conventions: paths use ".", XML attributes are the children
// of a node's "<xmlattr>" child. Packets over 16 MiB, or nested deeper than 256 elements, are
// refused (no handler is made).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

class QorField;
namespace talvoreader {
class QorDocument;
}
namespace zqdoc {
class FieldManager;
}

class QorXFAHandler {
 public:
  using Tree = boost::property_tree::ptree;
  static constexpr size_t kMaxPacketBytes = size_t{16} << 20;
  static constexpr int kMaxDepth = 256;

  // nullptr unless both packets are within the limits and parse.
  static std::unique_ptr<QorXFAHandler> create(zqdoc::FieldManager* fieldManager, talvoreader::QorDocument* document,
                                               const std::string& templatePacket, const std::string& datasetsPacket);

  // UI thread: the fields' values into their data nodes, then the packet posted to the document.
  void exportXFAData(const std::vector<std::shared_ptr<QorField>>& fields);

  // The template node of an AcroForm name (its element name in `elementName`), or null.
  const Tree* findTemplateNode(const std::string& path, std::string* elementName = nullptr) const;
  // The data node of a data path, or null.
  Tree* findDataNode(const std::string& path);
  // The data path the field of this AcroForm name binds to; empty when it binds to none.
  std::string dataPathForField(const std::string& name);
  static std::string refToDataPath(const std::string& ref, bool& relative);
  static bool isCheckButton(const Tree& node);
  static std::string checkButtonOffValue(const Tree& node);

  // The datasets packet as it would be written now: the XML without its declaration.
  std::string datasetsPacket() const;
  // The element nesting depth of an XML text (comments, CDATA and processing instructions aside).
  static int nestingDepth(const std::string& xml);

 private:
  QorXFAHandler() = default;

  zqdoc::FieldManager* fieldManager_ = nullptr;
  talvoreader::QorDocument* document_ = nullptr;
  Tree datasets_;
  Tree template_;
};
