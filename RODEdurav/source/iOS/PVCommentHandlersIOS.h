// Registers the reader's comment handlers with the comment manager: the sticky note, free-text, ink
// and text markup tools, the comment edit handler and the popup note handler (the text selector's
// menu is registerTextSelectorMenuIOS's). The application calls it once at start-up, before the
// first document view makes its comment manager.
#pragma once

namespace talvoreader {

void registerCommentHandlersIOS();

}  // namespace talvoreader
