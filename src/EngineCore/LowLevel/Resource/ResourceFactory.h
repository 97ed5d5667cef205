//------------------------------------------------------------------------------
// The factory that finds, loads and shares resources by type and name. The
// kernel makes it at start-up; at shut-down it waits for the resources still
// loading and logs the content report, which names the leaks.
//
// So far it holds no resource: nothing is pending and the report is empty.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class ResourceFactory
{
public:
    ResourceFactory() {}
    ~ResourceFactory() {}

    // Completes the resources whose background loading ended; answers how
    // many are still loading.
    uint32 FlushPendingResources() { return 0; }
    // Logs every resource still listed.
    void DumpContent() const;

private:
    ResourceFactory(const ResourceFactory&) = delete;
    ResourceFactory& operator=(const ResourceFactory&) = delete;
};

} // namespace EngineCore
} // namespace Torvane
