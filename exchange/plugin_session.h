#pragma once
// The plug-in side of the exchange with the host: deciding at start-up whether the host started us
// (the image and description names on the command line, the description file beside the program),
// opening the exchange image, and writing the result back over it when the window closes.
//
// The host's side (writing the exchange image and the description into the plug-in's folder,
// starting the plug-in with their names, reading the result back) belongs beside this file as
// exchange/host_session.{h,cpp}, in namespace vlr, so that both sides of one protocol live and are
// tested together (tests/exchange). Either side may use the other's declarations; neither includes
// widgets.
#include "imaging/map.h"
#include "imaging/picture.h"

#include <optional>
#include <string>
#include <vector>

namespace vlr {

struct PluginSession {
    bool hosted = false;           // started by the host: "HOST" is enabled and the result written at close
    std::string image_path;        // own folder + first argument (the exchange image)
    std::string description_path;  // own folder + second argument (the description file)
};

// The folder of the running executable with symlinks resolved (/proc/self/exe; `argv0` resolved
// when that is unavailable). Empty when neither can be resolved.
std::string executable_folder(const char* argv0 = nullptr);

// `args`: the program's arguments without the program name. Hosted when there are at least two and
// own folder + second argument names an existing file. Relative names are resolved against
// `exe_folder` whatever the working directory; absolute names are taken as they are.
PluginSession detect_plugin_session(const std::vector<std::string>& args, const std::string& exe_folder);

// Loads the exchange image (any picture format; throws vlr::Error naming the file).
Picture load_exchange_picture(const PluginSession& session);

// Writes the result over the exchange image as our BMP: 32 bits per pixel with `alpha` as the fourth
// byte when it is given, else 24. The bytes go to a temporary file renamed over the image only when
// complete, so a failure leaves the old image whole. Throws vlr::Error.
void write_exchange_result(const PluginSession& session, const RgbMap& rgb, const OpacityMap* alpha);

// The same, returning the error message instead of throwing (nullopt on success), so a window can
// stay open and show it.
std::optional<std::string> try_write_exchange_result(const PluginSession& session, const RgbMap& rgb,
                                                     const OpacityMap* alpha) noexcept;

} // namespace vlr
