/*
 * Copies form field values into the form's XFA data. Two packets, template and datasets, are
 * parsed into trees held by the handler. For each field, the full name is walked through the
 * template to collect its binding rules; these give a path into the datasets tree, and the value
 * replaces the text of the node found there. Nodes are updated but not created, so a field without
 * a data node is passed over. The whole datasets tree is then serialised and posted to a
 * background thread, which hands it to the field manager.
 */
#include "forms/QorXFAHandler.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <utility>

#include <boost/property_tree/xml_parser.hpp>

#include "forms/QorField.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/DocumentInterface.h"

namespace {

using Tree = QorXFAHandler::Tree;

// The template elements that a name component can refer to. Others, such as bind, ui or items, are
// passed over when siblings are counted, so they don't shift an index.
const char* const kContainers[] = {"subform", "field", "exclGroup", "area", "contentArea", "draw", "pageArea", "pageSet"};

bool isContainerNode(const std::string& key) {
  return std::find(std::begin(kContainers), std::end(kContainers), key) != std::end(kContainers);
}

// Keeps empty parts and returns at least one part even for empty text, which lets callers use
// back() unchecked: "a..b" gives "a", "" and "b".
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// "name[n]" -> name and n; false when the index is missing, malformed or out of range.
bool parseComponent(const std::string& component, std::string& name, long long& index) {
  // The size test demands at least one character between the brackets. A leading plus sign is
  // skipped because from_chars does not accept one. A negative index still parses, so the callers
  // reject it themselves.
  const size_t open = component.rfind('[');
  if (open == std::string::npos || component.size() < open + 3 || component.back() != ']') return false;
  const char* first = component.data() + open + 1;
  const char* last = component.data() + component.size() - 1;
  if (*first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, index);
  if (error != std::errc() || end != last || first == last) return false;
  name = component.substr(0, open);
  return true;
}

// Gives an empty string for a missing attribute as well as an empty one; use hasAttribute where
// the difference matters.
std::string attribute(const Tree& node, const char* name) {
  return node.get(Tree::path_type(std::string("<xmlattr>.") + name, '.'), std::string());
}

bool hasAttribute(const Tree& node, const char* name) {
  return node.get_child_optional(Tree::path_type(std::string("<xmlattr>.") + name, '.')).has_value();
}

// Size and nesting are checked before read_xml, whose parser recurses into nested elements, so
// deep input could otherwise exhaust the stack.
bool parse(const std::string& packet, Tree& tree) {
  if (packet.empty() || packet.size() > QorXFAHandler::kMaxPacketBytes) return false;
  if (QorXFAHandler::nestingDepth(packet) > QorXFAHandler::kMaxDepth) return false;
  try {
    std::istringstream in(packet);
    boost::property_tree::read_xml(in, tree);
    return true;
  } catch (const boost::property_tree::ptree_error&) {
    return false;
  }
}

}  // namespace

// Scans the text without building a tree, so it can run before the parser. For <a><b/><c></c></a>
// the answer is 2: a opens level 1, b closes itself and adds nothing, c opens level 2. Markup that
// is cut off ends the scan with the depth reached so far.
int QorXFAHandler::nestingDepth(const std::string& xml) {
  int depth = 0, deepest = 0;
  const size_t n = xml.size();
  for (size_t i = 0; i < n; ++i) {
    if (xml[i] != '<') continue;
    // Comments and CDATA are skipped whole, since a "<" inside them opens no element.
    if (xml.compare(i, 4, "<!--") == 0) {
      const size_t end = xml.find("-->", i + 4);
      if (end == std::string::npos) break;
      i = end + 2;
    } else if (xml.compare(i, 9, "<![CDATA[") == 0) {
      const size_t end = xml.find("]]>", i + 9);
      if (end == std::string::npos) break;
      i = end + 2;
    } else if (i + 1 < n && (xml[i + 1] == '?' || xml[i + 1] == '!')) {
      const size_t end = xml.find('>', i + 2);
      if (end == std::string::npos) break;
      i = end;
    } else if (i + 1 < n && xml[i + 1] == '/') {
      // Held at zero so that surplus end tags cannot offset later start tags and hide real depth.
      depth = std::max(depth - 1, 0);
      const size_t end = xml.find('>', i + 2);
      if (end == std::string::npos) break;
      i = end;
    } else {
      // A start tag: up to its ">" outside quoted attribute values; "/>" closes it at once.
      char quote = 0;
      size_t j = i + 1;
      for (; j < n; ++j) {
        if (quote) {
          if (xml[j] == quote) quote = 0;
        } else if (xml[j] == '"' || xml[j] == '\'') {
          quote = xml[j];
        } else if (xml[j] == '>') {
          break;
        }
      }
      if (j >= n) break;
      if (xml[j - 1] != '/') deepest = std::max(deepest, ++depth);
      i = j;
    }
  }
  return deepest;
}

// Returns null unless both packets parse. The manager and document are kept as plain pointers.
std::unique_ptr<QorXFAHandler> QorXFAHandler::create(zqdoc::FieldManager* fieldManager,
                                                     talvoreader::QorDocument* document,
                                                     const std::string& templatePacket,
                                                     const std::string& datasetsPacket) {
  std::unique_ptr<QorXFAHandler> handler(new QorXFAHandler());
  if (!parse(templatePacket, handler->template_) || !parse(datasetsPacket, handler->datasets_)) return nullptr;
  handler->fieldManager_ = fieldManager;
  handler->document_ = document;
  return handler;
}

// Each component selects among the containers directly below the previous node, counting from 0.
// An unnamed container answers to "#" plus its element name, so "#subform[1]" is the second
// unnamed subform there. Named siblings share one count whatever their element kind. After a
// failed lookup, elementName may still hold the kind of the last ancestor that matched.
const Tree* QorXFAHandler::findTemplateNode(const std::string& path, std::string* elementName) const {
  const Tree* node = template_.get_child_optional("template").get_ptr();
  if (!node) return nullptr;
  for (const std::string& component : split(path, '.')) {
    std::string name;
    long long index = 0;
    if (!parseComponent(component, name, index) || index < 0) return nullptr;
    const Tree* found = nullptr;
    long long matches = 0;
    for (const auto& [key, child] : *node) {
      if (!isContainerNode(key)) continue;
      const bool named = hasAttribute(child, "name");
      const bool match = named ? attribute(child, "name") == name : (name.size() > 1 && name[0] == '#' && name.substr(1) == key);
      // The count advances only on a match, because && skips the increment otherwise.
      if (match && matches++ == index) {
        found = &child;
        if (elementName) *elementName = key;
        break;
      }
    }
    if (!found) return nullptr;
    node = found;
  }
  return node;
}

// Here the element name itself is compared, not a name attribute. The returned pointer leads into
// the datasets tree, so writing through it changes the packet.
Tree* QorXFAHandler::findDataNode(const std::string& path) {
  Tree* node = datasets_.get_child_optional(Tree::path_type("xfa:datasets.xfa:data", '.')).get_ptr();
  if (!node) return nullptr;
  for (const std::string& component : split(path, '.')) {
    std::string name;
    long long index = 0;
    if (!parseComponent(component, name, index) || index < 0) return nullptr;
    Tree* found = nullptr;
    long long matches = 0;
    for (auto& [key, child] : *node) {
      if (key == name && matches++ == index) {
        found = &child;
        break;
      }
    }
    if (!found) return nullptr;
    node = found;
  }
  return node;
}

// Drops the root markers and gives each unindexed step the index 0: "$.a.b[2]" becomes the
// relative "a[0].b[2]", and "$data.a" the absolute "a[0]". A step such as "rows[*]" is kept as it
// is and later finds no node, since its index is not a number.
std::string QorXFAHandler::refToDataPath(const std::string& ref, bool& relative) {
  relative = false;
  std::string path;
  for (const std::string& token : split(ref, '.')) {
    if (token == "$") {
      relative = true;
    } else if (token == "$data" || token == "xfa" || token == "datasets" || token == "data") {
      relative = false;
    } else {
      if (!path.empty()) path += ".";
      path += token;
      if (token.empty() || token.back() != ']') path += "[0]";
    }
  }
  return path;
}

// Builds the path from the outermost container inwards. With plain bindings,
// "form1[0].#subform[0].Name[0]" gives "form1[0].Name[0]", as unnamed containers add no level to
// the data. An empty result means the field has no data node to fill.
std::string QorXFAHandler::dataPathForField(const std::string& name) {
  const std::vector<std::string> components = split(name, '.');
  std::string templatePath, result;
  bool global = false, usedReference = false;
  for (const std::string& component : components) {
    templatePath += (templatePath.empty() ? "" : ".") + component;
    std::string element;
    const Tree* node = findTemplateNode(templatePath, &element);
    if (!node || (element != "subform" && element != "field" && element != "exclGroup")) continue;
    const std::string match = node->get(Tree::path_type("bind.<xmlattr>.match", '.'), std::string());
    const std::string ref = node->get(Tree::path_type("bind.<xmlattr>.ref", '.'), std::string());
    // The presence of ref is tested separately because the string read above is empty both for a
    // missing and for an empty attribute. A dataRef without ref is bound by name below.
    const bool byReference = match == "dataRef" && node->get_child_optional(Tree::path_type("bind.<xmlattr>.ref", '.'));
    if (byReference) {
      bool relative = false;
      const std::string path = refToDataPath(ref, relative);
      // A relative reference extends the path gathered from the ancestors; an absolute one
      // replaces it.
      if (relative) result += (result.empty() ? "" : ".") + path;
      else result = path;
      usedReference = true;
    } else if (match.empty() || match == "once" || match == "global" || match == "dataRef") {
      if (component.empty() || component[0] == '#') continue;
      result += (result.empty() ? "" : ".") + component;
      if (match == "global") global = true;
    }
  }
  if (!usedReference) {
    // Without a reference the path must end in the field's own component. If the field's match is
    // "none", the path stops at its parent, and clearing it keeps the value from being written
    // there.
    const std::string& last = components.back();
    if (result.size() < last.size() || result.compare(result.size() - last.size(), last.size(), last) != 0) result.clear();
  }
  if (global) {
    // A global binding may find its data at an outer level, so the nearest parent is dropped until
    // a node exists: "a[0].b[0].N[0]", then "a[0].N[0]", then "N[0]", then empty.
    const size_t tries = static_cast<size_t>(std::count(result.begin(), result.end(), '.')) + 1;
    for (size_t i = 0; i < tries && !result.empty(); ++i) {
      if (findDataNode(result)) break;
      std::vector<std::string> parts = split(result, '.');
      if (parts.size() <= 1) {
        result.clear();
        break;
      }
      parts.erase(parts.end() - 2);
      result.clear();
      for (const std::string& p : parts) result += (result.empty() ? "" : ".") + p;
    }
  }
  return result;
}

bool QorXFAHandler::isCheckButton(const Tree& node) {
  return node.get_child_optional(Tree::path_type("ui.checkButton", '.')).has_value();
}

// The second entry of items is the off value: entries 1 and 0 give "0". Attributes and comments
// are also children in the tree and must not be counted. With fewer than two entries the result is
// empty.
std::string QorXFAHandler::checkButtonOffValue(const Tree& node) {
  const auto items = node.get_child_optional("items");
  if (!items) return {};
  size_t i = 0;
  for (const auto& [key, child] : *items) {
    if (key == "<xmlattr>" || key == "<xmlcomment>") continue;
    if (i++ == 1) return child.get_value<std::string>();
  }
  return {};
}

std::string QorXFAHandler::datasetsPacket() const {
  std::ostringstream out;
  boost::property_tree::write_xml(out, datasets_, boost::property_tree::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
  std::string xml = out.str();
  // write_xml puts the XML declaration on a line of its own; it is cut off here, leaving the
  // packet to start at its root element.
  const size_t lineEnd = xml.find('\n');
  return lineEnd == std::string::npos ? xml : xml.substr(lineEnd + 1);
}

void QorXFAHandler::exportXFAData(const std::vector<std::shared_ptr<QorField>>& fields) {
  for (const std::shared_ptr<QorField>& field : fields) {
    if (!field) continue;
    const std::string name = field->getFullyQualifiedName();
    if (name.empty()) continue;
    const std::string dataPath = dataPathForField(name);
    if (dataPath.empty()) continue;
    Tree* data = findDataNode(dataPath);
    if (!data) continue;
    const zq::String value = field->getValue();
    // A null value leaves the existing data as it was, whereas an empty string overwrites it.
    if (value.isNull()) continue;
    const Tree* templateNode = findTemplateNode(name);
    if (!templateNode) continue;
    std::string text(value.view());
    // "Off" is the form's state name, so a check button stores the template's off value instead.
    // In other fields "Off" is ordinary text.
    if (text == "Off" && isCheckButton(*templateNode)) text = checkButtonOffValue(*templateNode);
    data->put_value(text);
  }
  const std::string xml = datasetsPacket();
  std::vector<uint8_t> bytes(xml.begin(), xml.end());
  zqdoc::FieldManager* manager = fieldManager_;
  if (!manager) return;
  // The task owns its bytes and does not touch the trees or this handler, but the field manager
  // must still exist when it runs.
  talvoreader::QorThreadManager::postFunctionToBackgroundThread(document_, [manager, bytes = std::move(bytes)] {
    manager->setXFAStream(zq::String("datasets"), bytes);
  });
}
