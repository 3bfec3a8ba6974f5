// The render consumer's image operations, filled by the image layer (RenderImage.cpp).
#pragma once

namespace velloria::pdf::content {
struct InlineImageDescription;
class InlineImagePipe;
}  // namespace velloria::pdf::content

namespace velloria::pdf::render {

class RenderConsumer;

// Do of an image XObject (the element filter has passed): resolves the image, paints it into the
// current group through consumer.Composite and adds its rectangle with consumer.AddElementRect.
// Engine error 5 (unsupported) is caught by the caller and reported as an event.
void DrawImageXObject(RenderConsumer& consumer, const char* name);
// BI ... EI (the element filter has passed).
void DrawInlineImage(RenderConsumer& consumer, const content::InlineImageDescription& description,
                     content::InlineImagePipe& pipe);

}  // namespace velloria::pdf::render
