// The default SDKs and connection profiles of remote platforms.
#include "ide/DeploymentServices.h"

#include <gtest/gtest.h>

#include "IdeServices.h"
#include "ide/TestIde.h"

namespace {

// Runs the same checks on two services that share these methods. The IDE is created first, because
// the service lookup finds nothing without it.
template <class T>
void DefaultsArePerPlatform() {
  ide::TestIde t;
  rtl::IntfPtr<T> service = Service<T>();
  ASSERT_TRUE(service);
  EXPECT_EQ(service->GetDefaultForPlatform("Android64"), "") << "nothing is set up at first";
  service->SetDefaultForPlatform("Android64", " Android SDK 34 ");
  // Spaces around the platform and the value are dropped, and the platform's case is ignored.
  EXPECT_EQ(service->GetDefaultForPlatform(" android64"), "Android SDK 34");
  EXPECT_EQ(service->GetDefaultForPlatform("Linux64"), "") << "each platform has its own";
  // An empty value clears the default.
  service->SetDefaultForPlatform("ANDROID64", "");
  EXPECT_EQ(service->GetDefaultForPlatform("Android64"), "");
  // A disabled service is no longer found by its interface id.
  t.Ide().SetServiceEnabled(T::IID, false);
  EXPECT_FALSE(Service<T>());
}

TEST(DeploymentServices, PlatformSDKsHaveOneDefaultPerPlatform) {
  DefaultsArePerPlatform<ota::IOTAPlatformSDKServices>();
}

TEST(DeploymentServices, ConnectionProfilesHaveOneDefaultPerPlatform) {
  DefaultsArePerPlatform<ota::IOTARemoteProfileServices>();
}

}  // namespace
