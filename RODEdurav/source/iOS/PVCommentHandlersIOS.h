// Registers the reader's comment handlers with the comment manager: the sticky note, free-text and ink
// tools, the comment edit handler and the popup note handler. The application calls it once at start-up,
// before the first document view makes its comment manager.
#pragma once

namespace talvoreader {

void registerCommentHandlersIOS();

}  // namespace talvoreader
