#pragma once
// A client's personal record, as stored at clients/<uid>. Written once, at registration.

#include <string>
#include <vector>

namespace OrvelConnect {

class Client {
 public:
  std::string firstName;
  std::string lastName;
  std::string gender;
  std::string dob;        // "yyyy-MM-dd"
  std::string clinician;  // uid of the clinician
  std::vector<std::string> prescriptions;

  template <class S, class V>
  static void VisitFields(S& self, V& visit) {
    visit("firstName", self.firstName);
    visit("lastName", self.lastName);
    visit("gender", self.gender);
    visit("dob", self.dob);
    visit("clinician", self.clinician);
    visit("prescriptions", self.prescriptions);
  }
};

}  // namespace OrvelConnect
