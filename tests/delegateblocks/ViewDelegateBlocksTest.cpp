#include <gtest/gtest.h>

#include "delegateblocks/UIScrollView+DelegateBlocks.h"

TEST(ViewDelegateBlocks, Placeholder) {}
