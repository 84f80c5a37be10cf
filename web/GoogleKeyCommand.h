// GoogleKeyCommand: the JSON API command "googleKey". The browser application asks it for the
// map library's API key that the operator gave on the command line, before it loads the library;
// the key lives only in the program's settings, never in the served files. Owned by the
// HttpServer; execute runs on the web thread.
#pragma once

#include "http/BaseCommand.h"

#include <string>

namespace vantrel {

class GoogleKeyCommand : public BaseCommand {
  public:
    // key: empty when none was given.
    explicit GoogleKeyCommand(std::string key) : key_(std::move(key)) {}

    // "key" with the key; without one "status" "ERROR" and "message".
    void execute(const boost::property_tree::ptree& request, boost::property_tree::ptree& reply) override;
    const std::string& name() const override;
    bool isAsync() const override { return false; }

  private:
    const std::string key_;
};

}  // namespace vantrel
