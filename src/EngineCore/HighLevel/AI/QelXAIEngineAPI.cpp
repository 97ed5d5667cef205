//------------------------------------------------------------------------------
// The extension runtime's unit: the current table pointer and the package
// objects with their constants, set once during static initialisation and
// never changed.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"

namespace QelX
{

AIEngineAPI* __pQelXEAPIMI = nullptr;

namespace
{
// Each package's constant list, then a check of its length against the
// count its block declares.
#define QEL_API_PACKAGE_BEGIN(package, cls, first, last, constants)                                         \
    constexpr PackageConstant k_##package##_Constants[] = {
#define QEL_API_CONSTANTS(first, last) {PackageConstant::kRange, first, last},
#define QEL_API_CONSTANT(value) {PackageConstant::kRange, value, value},
#define QEL_API_CONSTANT_BITS(bits) {PackageConstant::kBits, bits, bits},
#define QEL_API_CONSTANT_NIL() {PackageConstant::kNil, 0, 0},
#define QEL_API_PACKAGE_END(package, cls)                                                                   \
    {PackageConstant::kEnd, 0, 0}                                                                            \
    }                                                                                                        \
    ;                                                                                                        \
    static_assert(PackageConstant::Count(k_##package##_Constants) == AIEngineAPI::cls::GetConstantCount(),   \
                  "constant list of " #package);
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
} // namespace

#define QEL_API_PACKAGE_BEGIN(package, cls, first, last, constants)                                         \
    AIEngineAPI::cls package(k_##package##_Constants);
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"

namespace
{
// Every wrapper passes as many inputs as its function takes and gives room
// for exactly the results it writes: no binding writes past a wrapper's
// results.
struct FunctionShape
{
    unsigned iLeast;
    unsigned iMost;
    unsigned iResults;
};
namespace Shape
{
#define QEL_API_FUNCTION(package, function, slot, id, least, most, results, body)                           \
    constexpr FunctionShape package##_##function = {least, most, results};
#define QEL_API_NATIVE_ONLY(package, function, slot, id, least, most, results, body)                        \
    constexpr FunctionShape package##_##function = {least, most, results};
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
} // namespace Shape

#define QEL_API_WRAPPER(package, function, n, r)                                                            \
    static_assert(Shape::package##_##function.iLeast <= (n) && (n) <= Shape::package##_##function.iMost &&   \
                      (r) == Shape::package##_##function.iResults,                                           \
                  "wrapper " #package "." #function " outside its function's counts");
#define QEL_API_WRAPPER_SPACE(package, function, n, r) QEL_API_WRAPPER(package, function, n, r)
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
} // namespace

} // namespace QelX
