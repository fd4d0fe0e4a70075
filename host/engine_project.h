// The engine project the host hands to the UI engine.
#pragma once

#include <string>
#include <vector>

struct EngineProject {
    // Paths relative to the executable's folder, built from the name of the data folder.
    explicit EngineProject(const std::wstring& data_folder)
        : assets_path(data_folder + L"\\engine_assets"),
          icu_data_path(data_folder + L"\\icudtl.dat"),
          app_module_path(data_folder + L"\\app.so") {}

    std::wstring assets_path;
    std::wstring icu_data_path;
    std::wstring app_module_path;
    // Empty: the module's default entry.
    std::string entry_point;
    // UTF-8 texts.
    std::vector<std::string> entry_arguments;
    int option1 = 0;
    int option2 = 0;
};
