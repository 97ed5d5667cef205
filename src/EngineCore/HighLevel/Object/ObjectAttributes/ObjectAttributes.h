//------------------------------------------------------------------------------
// Base of an object's attribute parts: one part per bit of the object's type
// mask, owned by the object and destroyed through the virtual destructor.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{

class Object;

class ObjectAttributes
{
public:
    ObjectAttributes() : pOwner(nullptr) {}
    virtual ~ObjectAttributes() {}

    void SetOwner(Object* p) { pOwner = p; }
    Object* GetOwner() const { return pOwner; }

protected:
    Object* pOwner;

private:
    ObjectAttributes(const ObjectAttributes&) = delete;
    ObjectAttributes& operator=(const ObjectAttributes&) = delete;
};

} // namespace EngineCore
} // namespace Torvane
