# Identity values shared by every plug-in format, and the choice of formats
# this platform can build.

set(VK7R_COMPANY_WEBSITE "https://kelvrando.example" CACHE STRING "Manufacturer web address")

set(VK7R_PLUGIN_FORMATS VST3)

# The AAX deliverable needs the AAX SDK and a platform whose AAX wrapper
# exists (Windows or macOS).
set(VK7R_AAX_SDK_PATH "" CACHE PATH "Path to the AAX SDK (enables the AAX deliverable where supported)")
if(VK7R_AAX_SDK_PATH AND (WIN32 OR APPLE))
    juce_set_aax_sdk_path("${VK7R_AAX_SDK_PATH}")
    list(APPEND VK7R_PLUGIN_FORMATS AAX)
else()
    if(NOT (WIN32 OR APPLE))
        set(_vk7r_aax_reason "the AAX wrapper builds only on Windows and macOS")
    else()
        set(_vk7r_aax_reason "no AAX SDK path was given (VK7R_AAX_SDK_PATH)")
    endif()
    message(STATUS "VK7R: skipping the AAX deliverable: ${_vk7r_aax_reason}")
endif()
