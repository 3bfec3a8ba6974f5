// Images on the page. Until the image layer lands, images are not drawn.
#include "velloria/pdf/render/RenderImage.h"

#include "velloria/pdf/render/RenderConsumer.h"

namespace velloria::pdf::render {

void DrawImageXObject(RenderConsumer&, const char*) {}

void DrawInlineImage(RenderConsumer&, const content::InlineImageDescription&, content::InlineImagePipe&) {}

}  // namespace velloria::pdf::render
