// Shared by the comment tests: a document view that owns its comment manager and comment gesture
// handler as the reader's does, a tile manager that records the repaints the view asks for,
// recording tool, edit and popup handlers registered in place of the real ones, and small
// documents with sticky notes, a highlight over a note, ink, free text and popups.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../src/PaintedTiles.h"
#include "../../src/ReaderDocumentSupport.h"
#include "RODEdurav/source/PVComment.h"
#include "RODEdurav/source/PVCommentEditHandler.h"
#include "RODEdurav/source/PVCommentGestureHandler.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/PVCommentToolHandler.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorTileManager.h"
#include "testkit/PdfBuilder.h"

namespace talvoreader::testing {

// Every screen counts as painted (so gestures reach every handler); repaints are recorded.
class RepaintRecordingTileManager : public PaintedTileManager {
 public:
  using PaintedTileManager::PaintedTileManager;
  void invalidateOverlayTiles(const QorRect& area, QorPageNum page) override { repaints->push_back({area, page}); }
  struct Repaint {
    QorRect area;
    QorPageNum page;
  };
  std::shared_ptr<std::vector<Repaint>> repaints;
};

// The comment manager of the core tests: authoring has nothing to show.
class TestCommentManager : public PVCommentManager {
 public:
  using PVCommentManager::PVCommentManager;
  void enterCommentAuthoring() override { ++authoringEntered; }
  int authoringEntered = 0;
};

// The reader's document view: its comment manager, made with its handlers, and the comment
// gesture handler in its list; the comment manager goes first.
class CommentViewManager : public QorDocViewManager {
 public:
  using MakeManager = std::function<PVCommentManager*(QorDocViewManager*)>;
  CommentViewManager(QorDocument* document, QorDocLoaderManager* loader, int32_t width, int32_t height,
                     const MakeManager& make = {})
      : QorDocViewManager(document, loader, width, height) {
    comments.reset(make ? make(this) : new TestCommentManager(this));
    comments->initToolHandlers();
    gestures = new PVCommentGestureHandler();
    addHandler(gestures);
  }
  ~CommentViewManager() override { comments.reset(); }
  void* getCommentManager() override { return comments.get(); }
  std::unique_ptr<PVCommentManager> comments;
  PVCommentGestureHandler* gestures = nullptr;
};

// The edit handler's part as the tool handlers see it: selecting puts the manager in state 2 (when
// `accept`), deselecting ends the interaction.
class RecordingEditHandler : public PVCommentEditHandler {
 public:
  explicit RecordingEditHandler(PVCommentManager* manager) : manager_(manager) {}
  bool activate(PVComment* comment, QorPoint, QorPageNum, PVCommentToolHandler*) override {
    log.push_back("activate");
    activated = comment;
    if (accept) manager_->setInteractionState(kInteractionCommentSelected);
    return accept;
  }
  void moveResizeBegan(QorPoint) override { log.push_back("began"); }
  void moveResize(QorPoint) override { log.push_back("moved"); }
  void moveResizeEnded() override { log.push_back("ended"); }
  void deActivate(PVComment*) override {
    log.push_back("deActivate");
    manager_->deActivateCommentAndTool();
  }
  bool accept = true;
  PVComment* activated = nullptr;
  std::vector<std::string> log;

 private:
  PVCommentManager* manager_;
};

struct PopupCall {
  PVPopupColor inner, outer;
  bool selectable, editable, deletable;
};
class RecordingPopupHandler : public PVCommentPopupHandler {
 public:
  void showPopup(PVComment*, PVCommentToolHandler*, const PVPopupColor& inner, const PVPopupColor& outer,
                 bool selectable, bool editable, bool deletable, int32_t) override {
    calls.push_back({inner, outer, selectable, editable, deletable});
  }
  std::vector<PopupCall> calls;
};

// A tool handler with the base behaviour that records what reaches it; `exitTool` ends the
// interaction as the real handlers do.
class RecordingToolHandler : public PVCommentToolHandler {
 public:
  explicit RecordingToolHandler(PVCommentManager* manager, std::string name)
      : PVCommentToolHandler(manager), name(std::move(name)) {}
  bool handleTap(PVComment* comment, QorPoint point, QorPageNum page, bool forTool) override {
    log.push_back(std::string(forTool ? "tool " : "") + "tap");
    lastComment = comment;
    return PVCommentToolHandler::handleTap(comment, point, page, forTool);
  }
  bool handleDragGesture(GesturePhase phase, PVComment* comment, QorPoint point, QorPageNum page,
                         bool forTool) override {
    log.push_back(std::string(forTool ? "tool " : "") + "drag " + std::to_string(phase));
    lastComment = comment;
    if (onDrag) onDrag(phase, comment);
    return PVCommentToolHandler::handleDragGesture(phase, comment, point, page, forTool);
  }
  void exitTool(PVComment* comment) override {
    log.push_back(comment ? "exit comment" : "exit tool");
    getCommentManager()->deActivateCommentAndTool();
    getCommentManager()->resetActiveTool();
  }
  uint32_t getSupportedOperations(PVComment*) override { return 0x1FF; }
  void continueCreation() override { log.push_back("continue"); }

  std::string name;
  std::vector<std::string> log;
  PVComment* lastComment = nullptr;
  std::function<void(GesturePhase, PVComment*)> onDrag;
};

// Registers recording handlers for every kind while it lives; `handlers` collects those made.
struct RecordingHandlers {
  RecordingHandlers() {
    const char* names[] = {"sticky", "ink", "markup", "freetext", "", "", "3d"};
    for (int k : {0, 1, 2, 3, 6}) {
      const std::string name = names[k];
      PVCommentManager::registerToolHandlerFactory(static_cast<PVCommentManager::HandlerKind>(k),
                                                   [this, name](PVCommentManager* m) {
                                                     auto* h = new RecordingToolHandler(m, name);
                                                     tools.push_back(h);
                                                     return h;
                                                   });
    }
    PVCommentManager::registerEditHandlerFactory([this](PVCommentManager* m) {
      edit = new RecordingEditHandler(m);
      return edit;
    });
    PVCommentManager::registerPopupHandlerFactory([this](PVCommentManager*) {
      popup = new RecordingPopupHandler();
      return popup;
    });
  }
  ~RecordingHandlers() { PVCommentManager::clearHandlerFactories(); }
  RecordingHandlers(const RecordingHandlers&) = delete;
  RecordingHandlers& operator=(const RecordingHandlers&) = delete;
  RecordingToolHandler* tool(const std::string& name) const {
    // The handlers of the latest comment manager come last.
    for (auto it = tools.rbegin(); it != tools.rend(); ++it)
      if ((*it)->name == name) return *it;
    return nullptr;
  }
  std::vector<RecordingToolHandler*> tools;
  RecordingEditHandler* edit = nullptr;
  RecordingPopupHandler* popup = nullptr;
};

// One annotation of a fixture page: its body without << >>; "@N" in it names fixture annotation N
// (zero-based, over every page) by reference.
struct AnnotSpec {
  std::string body;
};
struct AnnotPageSpec {
  std::vector<AnnotSpec> annots;
  int rotate = 0;
};

inline std::string AnnotatedPdf(const std::vector<AnnotPageSpec>& pages) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  std::vector<int> pageNumbers, annotNumbers;
  for (size_t p = 0; p < pages.size(); ++p) pageNumbers.push_back(b.Reserve());
  for (const AnnotPageSpec& p : pages)
    for (size_t i = 0; i < p.annots.size(); ++i) annotNumbers.push_back(b.Reserve());
  auto resolve = [&](std::string body) {
    for (size_t i = annotNumbers.size(); i-- > 0;) {
      const std::string tag = "@" + std::to_string(i);
      for (size_t at = body.find(tag); at != std::string::npos; at = body.find(tag))
        body.replace(at, tag.size(), std::to_string(annotNumbers[i]) + " 0 R");
    }
    return body;
  };
  std::string kids;
  size_t n = 0;
  for (size_t p = 0; p < pages.size(); ++p) {
    std::string annots;
    for (const AnnotSpec& a : pages[p].annots) {
      b.Set(annotNumbers[n], "<< /Type /Annot /P " + std::to_string(pageNumbers[p]) + " 0 R " + resolve(a.body) + " >>");
      annots += std::to_string(annotNumbers[n++]) + " 0 R ";
    }
    const int content = b.AddStream("", "0.9 g 0 0 612 792 re f");
    std::string page = "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                       std::to_string(content) + " 0 R /Annots [" + annots + "]";
    if (pages[p].rotate) page += " /Rotate " + std::to_string(pages[p].rotate);
    b.Set(pageNumbers[p], page + " >>");
    kids += std::to_string(pageNumbers[p]) + " 0 R ";
  }
  b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  return b.Build(catalog);
}

// A page whose crop box lies inside its media box.
inline std::string CroppedPagePdf() {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve(), tree = b.Reserve(), page = b.Reserve();
  const int content = b.AddStream("", "0.9 g 0 0 612 792 re f");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(tree) +
                  " 0 R /MediaBox [0 0 612 792] /CropBox [50 60 400 500] /Contents " + std::to_string(content) +
                  " 0 R >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  return b.Build(catalog);
}

// The page of the comment fixtures: a red sticky note (0) with its popup (1) and a reply (2), a
// highlight drawn over the note (3), an ink drawing (4), a free text (5) and a popup shown on its
// own (6), none of them hidden.
inline AnnotPageSpec CommentFixturePage() {
  return {{
      {"/Subtype /Text /Rect [100 600 120 620] /C [1 0 0] /Contents (Note) /T (Ann) /Popup @1"},
      {"/Subtype /Popup /Rect [300 650 500 750] /Parent @0 /Open false /F 28"},
      {"/Subtype /Text /Rect [100 600 120 620] /IRT @0 /Contents (Reply) /F 2"},
      {"/Subtype /Highlight /Rect [90 590 200 630] /QuadPoints [90 630 200 630 90 590 200 590] /C [1 1 0]"},
      {"/Subtype /Ink /Rect [300 100 400 200] /InkList [[300 100 350 180 400 200]] /BS << /W 2 >> /C [0 0 1]"},
      {"/Subtype /FreeText /Rect [100 300 250 350] /DA (/Helv 12 Tf 0 g) /Contents (Hello)"},
      {"/Subtype /Popup /Rect [400 400 500 450] /Open true"},
  }};
}

}  // namespace talvoreader::testing
