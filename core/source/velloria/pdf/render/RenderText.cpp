// Text on the page. Until the text layer lands, text is not drawn: the font size is kept and
// nothing else happens.
#include "velloria/pdf/render/RenderText.h"

#include "velloria/content/DLEntry.h"
#include "velloria/pdf/render/RenderConsumer.h"

namespace velloria::pdf::render {

void SetFontFromResources(GStateConsumer& consumer, float size, const char*) { consumer.state().fontSize = size; }

void SetFontFromExtGState(GStateConsumer& consumer, const content::ExtGStateSettings& settings) {
  consumer.state().fontSize = settings.fontSize;
}

void ShowTextString(RenderConsumer&, const uint8_t*, size_t, content::TextBounds&) {}

void ShowTextArrayItems(RenderConsumer&, content::TextArrayItem* const*, size_t, content::TextBounds&) {}

void BeginTextObject(RenderConsumer&) {}

void EndTextObject(RenderConsumer&, content::Range&, content::DLReader&) {}

}  // namespace velloria::pdf::render
