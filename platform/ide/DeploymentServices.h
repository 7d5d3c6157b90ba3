// The deployment services of remote platforms: the default SDK and the default connection profile of each
// platform, as the IDE's options set them up.
#pragma once

#include "rtl/Interface.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace ide {

// The objects behind IOTAPlatformSDKServices and IOTARemoteProfileServices; both start with nothing set up.
rtl::IntfPtr<rtl::IInterface> NewPlatformSDKServices();
rtl::IntfPtr<rtl::IInterface> NewRemoteProfileServices();

}  // namespace ide
ZANT_PLATFORM_END
