#pragma once
// Registrations that tie engine classes to their script names.
//
// Each engine class that scripts see has one static registration holding its
// script name, a pre-binding function (makes the class known to the script
// runtime, with its base class) and, for most classes, a binding function
// (adds its methods and fields). Registrations only store; nothing is called
// before the script manager has started its runtime, which then walks them in
// registration order.

#include <span>

class ScriptClassRegistration {
public:
    using SetupFunction = void (*)();

    ScriptClassRegistration(const char* scriptName, SetupFunction preBind, SetupFunction bind);

    const char* scriptName() const { return scriptName_; }
    SetupFunction preBind() const { return preBind_; }
    SetupFunction bind() const { return bind_; }

    // The set-up functions are supplied by the script binding once it is
    // linked in; until then they are null and the manager skips them.
    void setFunctions(SetupFunction preBind, SetupFunction bind);

private:
    const char* scriptName_;
    SetupFunction preBind_;
    SetupFunction bind_;
};

// Every registration, in the order the script manager makes them available.
std::span<ScriptClassRegistration> scriptClassRegistrations();
// The registration of a script name, or null.
ScriptClassRegistration* findScriptClassRegistration(const char* scriptName);
