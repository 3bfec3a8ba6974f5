// The application object of the viewer's corpus test program, made once for all its tests.
#include "../CommentFixture.h"

namespace talvoreader::testing {

MIRA_DEFINE_SHARED_TEST_APP(TestApp)

}  // namespace talvoreader::testing
