// The package services over the IDE's design-time packages: the known packages with their components,
// installing, uninstalling, loading and unloading them.
#pragma once

#include "rtl/Interface.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace ide {

// The object behind IOTAPackageServices and IOTAPackageServices210; it works on the running IDE's packages and
// answers an empty list while no IDE runs.
rtl::IntfPtr<rtl::IInterface> NewPackageServices();

}  // namespace ide
ZANT_PLATFORM_END
