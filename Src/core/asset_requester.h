#pragma once
// Who asks for assets just now, for the log lines about an asset that cannot
// be loaded (a missing or unreadable image is drawn blank and named in one
// line with its requester).
//
// A script names itself while its code runs (`AssetRequester` scopes nest;
// the innermost wins); outside every scope the document source answers (the
// running document, installed by the game). A scope keeps a pointer to a
// name that outlives it and allocates nothing, so it may sit on a path that
// runs every frame. Main thread only.

#include <string>

class AssetRequester {
public:
    enum class Kind { Script, ScriptFunction };

    // `name` must outlive the scope.
    AssetRequester(Kind kind, const std::string& name);
    ~AssetRequester();
    AssetRequester(const AssetRequester&) = delete;
    AssetRequester& operator=(const AssetRequester&) = delete;

    // "script stage.lua", "script function Pilot", "document stage1.xml", or
    // "no document or script" when nothing is known.
    static std::string describe();

    // The name of the running document ("" when none); null uninstalls it.
    using DocumentSource = std::string (*)();
    static void setDocumentSource(DocumentSource source);
};
