# Identity values shared by every plug-in format, and the choice of formats
# this platform can build.

# example.com-style address: the company has no public site yet.
set(VK7R_COMPANY_WEBSITE "https://kelvrando.example" CACHE STRING "Manufacturer web address")

set(VK7R_PLUGIN_FORMATS VST3)

# AAX: identifier com.Kelvrando.VK7R, category 64 (both given to
# juce_add_plugin). The deliverable needs the AAX SDK, which is not part of
# this repository, and a platform whose AAX wrapper exists (Windows or macOS).
# Without it the registration data is still built and tested
# (source/processor/AaxRegistration.*); only the AAX bundle is skipped.
set(VK7R_AAX_SDK_PATH "" CACHE PATH "Path to the AAX SDK (enables the AAX deliverable on Windows and macOS)")

if(NOT (WIN32 OR APPLE))
    set(_vk7r_aax_skip_reason "the AAX wrapper builds only on Windows and macOS")
    if(VK7R_AAX_SDK_PATH)
        string(APPEND _vk7r_aax_skip_reason "; VK7R_AAX_SDK_PATH is ignored here")
    endif()
elseif(NOT VK7R_AAX_SDK_PATH)
    set(_vk7r_aax_skip_reason "no AAX SDK path was given (set VK7R_AAX_SDK_PATH)")
elseif(NOT IS_DIRECTORY "${VK7R_AAX_SDK_PATH}")
    set(_vk7r_aax_skip_reason "VK7R_AAX_SDK_PATH (${VK7R_AAX_SDK_PATH}) is not a folder")
else()
    set(_vk7r_aax_skip_reason "")
endif()

if(_vk7r_aax_skip_reason)
    message(STATUS "VK7R: AAX deliverable skipped: ${_vk7r_aax_skip_reason}. Building: ${VK7R_PLUGIN_FORMATS}.")
else()
    juce_set_aax_sdk_path("${VK7R_AAX_SDK_PATH}")
    list(APPEND VK7R_PLUGIN_FORMATS AAX)
    message(STATUS "VK7R: AAX deliverable enabled with the SDK at ${VK7R_AAX_SDK_PATH}. Building: ${VK7R_PLUGIN_FORMATS}.")
endif()
unset(_vk7r_aax_skip_reason)
