#include <gtest/gtest.h>

#include "gif/qbGIFGraphic.h"
#include "library/qbLibrary.h"
#include "platform/vcl/Picture.h"

namespace qb {
namespace {

TEST(LibraryLifecycle, StartUpRegistersModulesAndShutDownTakesThemBack) {
  ASSERT_FALSE(qbLibraryInitialized());
  {
    TLibraryScope scope;
    EXPECT_TRUE(qbLibraryInitialized());
    EXPECT_NE(TPicture::FindExtension("gif"), nullptr);
    qbLibraryInitialize();  // a second start changes nothing
    EXPECT_TRUE(qbLibraryInitialized());
  }
  EXPECT_FALSE(qbLibraryInitialized());
  EXPECT_EQ(TPicture::FindExtension("gif"), nullptr);
  qbLibraryFinalize();  // and neither does a second stop

  // The library can start again after it stopped.
  TLibraryScope again;
  EXPECT_NE(TPicture::FindExtension("gif"), nullptr);
}

}  // namespace
}  // namespace qb
