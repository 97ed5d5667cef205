//------------------------------------------------------------------------------
// How script values become the elements of tables and hash tables, and how
// elements come back as script values: the rules the table and hashtable
// packages share.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/QelXAIVariable.h"

namespace Torvane
{
namespace EngineCore
{
namespace ScriptBinding
{

// The element a script value makes, into a nil value: a boolean, number or
// string as itself; an object handle as a reference to the object; a table,
// hash table or XML handle as a deep copy of its container; nil and other
// types as a reference to no object (read back as nil). False, with the
// value left nil, for a handle of another kind or one that does not resolve:
// a stored element then stays as it was.
bool MakeElement(const QelX::AIVariable& v, AIVariable& oElement);

// The element as a script value: the same number, boolean or text; a handle
// (not owned) to a nested table, hash table or XML document, which changes
// the element itself; an object handle while the object lives, else nil.
int WriteElement(QelX::AIVariable& o, const AIVariable& oElement);

} // namespace ScriptBinding
} // namespace EngineCore
} // namespace Torvane
