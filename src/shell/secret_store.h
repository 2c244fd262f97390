#pragma once

#include <string>

#include "services/session_commands.h"

namespace vorn {

// The session item in the Secret Service (the desktop's keyring), by service and account.
class SecretStore final : public CredentialStore {
 public:
  SecretStore(std::string service, std::string account);

  void read(std::function<void(Result<std::optional<std::string>>)> done) override;
  void write(const std::string& secret, std::function<void(Status)> done) override;
  void remove(std::function<void(Status)> done) override;

 private:
  std::string service_;
  std::string account_;
};

}  // namespace vorn
