// The services manager's documents-streaming requests: the anonymous cohort, the visibility and
// the streaming switch written to the service, and the streaming preferences read back.
#include "BuildingBlocks/iOS/BBPrefs.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "Services/SVServicesManager.h"
#include "platform/net/HTTPSessionManager.h"

using mira::platform::Error;
using mira::platform::Ref;
using mira::platform::Value;
using mira::platform::Weak;

namespace {

// The domain is compared along with the code, since a code number means something only within its
// own domain.
bool IsNetworkError(const Error& error, long code) {
  return error.domain == SVServicesConstants::servicesNetworkErrorDomain() && error.code == code;
}

// No usable sign-in: no token, or none that can be made valid.
bool IsSignInMissing(const Error& error) {
  return IsNetworkError(error, SVServicesConstants::servicesErrorCode_authenticationFailure()) ||
         IsNetworkError(error, SVServicesConstants::servicesErrorCode_networkAuthenticationFailure());
}

// Builds a dictionary holding this one key, so a write names only the preference being changed and
// says nothing about the others.
Value OneFlag(const std::string& key, bool flag) {
  Value::Dictionary prefs;
  prefs[key] = Value(flag);
  return Value(std::move(prefs));
}

}  // namespace

// Success is given the stored ticket, not the raw answer. The `ask` block is kept by value because
// it may run from two places: directly once the service is ready, or again from the failure
// handler when there is no sign-in.
void SVServicesManager::fetchQSFGoldenTicketAnonymousWithSuccess(std::function<void(bool)> success, Failure failure) {
  Weak<SVServicesManager> weak(this);
  auto ask = [weak, success, failure] {
    Ref<SVServicesManager> self = weak.lock();
    if (!self) return;
    self->withAddresses(
        [weak, success, failure] {
          Ref<SVServicesManager> self = weak.lock();
          if (!self) return;
          self->cfqRestClient_->getUsersAnonCohortsWithSuccess(
              [weak, success](const std::optional<Value>& answer) {
                Ref<SVServicesManager> self = weak.lock();
                if (!self) return;
                // Only the exact string "enabled" grants the ticket. No answer at all, or another
                // value such as "disabled", stores false, so a ticket granted earlier is
                // withdrawn.
                self->setQsfGoldenTicket(answer && (*answer)["qsf-mobile-ui"] == Value(std::string("enabled")));
                if (success) success(self->qsfGoldenTicket());
              },
              [weak, failure](long status, const SVCobaltfenRestClient::AnswerObject& json, const std::optional<Error>& error) {
                Ref<SVServicesManager> self = weak.lock();
                if (!self) return;
                // The shared handling gets a null failure because the next line tells the caller
                // itself; passing `failure` here as well could report one error twice.
                self->apiFailedWithStatusCode(status, json, error, nullptr);
                if (failure) failure(error.value_or(sv::ServicesError(status)));
              });
        },
        failure);
  };
  SVServicesAuthManager::shared().executeForService(-1, ask, [ask, failure](const Error& error) {
    // Without a sign-in the cohort is asked anonymously, once the base addresses are known.
    if (IsSignInMissing(error)) {
      SVServicesAuthManager::shared().checkValidityOfService(0, false, ask, failure);
      return;
    }
    if (failure) failure(error);
  });
}

void SVServicesManager::updateQSFUserPrefUIVisible() {
  // Once a write has succeeded the visible flag is stored as true, so later calls stop here and
  // send nothing.
  if (SVServicesAuthManager::shared().isSignedIn() && !qsfUIVisible() && qsfGoldenTicket())
    updateUIVisibleStatus(true, nullptr, nullptr);
}

void SVServicesManager::updateUIVisibleStatus(bool visible, std::function<void()> success, Failure failure) {
  Weak<SVServicesManager> weak(this);
  auto failed = [weak, failure](const Error& error) {
    // A failed write counts as a change too: a fetch that overlapped it cannot tell which side of
    // the write its answer reflects.
    if (Ref<SVServicesManager> self = weak.lock()) ++self->qsfVisibilityGeneration_;
    if (failure) failure(error);
  };
  // The last argument is the plain `failure`, not `failed`: when the service cannot be reached for
  // this request nothing was written, so the generation has no reason to move.
  SVServicesAuthManager::shared().executeForService(
      -1,
      [weak, visible, success, failed] {
        Ref<SVServicesManager> self = weak.lock();
        if (!self) return;
        // The generation moves when the write is sent and again when it is answered. With the
        // generation at 4, sending makes it 5; a fetch started now records 5; the write's answer
        // makes it 6, and the fetch then leaves the flag alone.
        ++self->qsfVisibilityGeneration_;
        const uint64_t write = ++self->qsfVisibilityWrites_;
        self->mkflServicesManager_->putUsersQSFPrefs(
            OneFlag(SVMKFLServicesManager::qsfUserPrefUIVisible(), visible),
            [weak, visible, success, write] {
              Ref<SVServicesManager> self = weak.lock();
              if (!self) return;
              ++self->qsfVisibilityGeneration_;
              // Only the latest write may store its value. If write 1 (true) is answered after
              // write 2 (false) was sent, 1 differs from 2 and true is not stored, though its
              // caller still hears success.
              if (write == self->qsfVisibilityWrites_) self->setQsfUIVisible(visible);
              if (success) success();
            },
            failed);
      },
      failure);
}

void SVServicesManager::updateDocumentsStreamingStatus(bool enabled, std::function<void()> success, Failure failure) {
  // Unlike the visibility flag, the switch is counted and shown as in progress before the request
  // goes out, so an answer to an earlier fetch is already out of date.
  ++qsfSwitchGeneration_;
  const uint64_t write = ++qsfSwitchWrites_;
  setQsfDocumentsStreamingEnabledState(enabled ? EnablingInProgress : DisablingInProgress);
  Weak<SVServicesManager> weak(this);
  // Serves both a refused write and a service that could not be readied, because the in-progress
  // state set above has to be settled in either case.
  auto failed = [weak, enabled, failure, write](const Error& error) {
    Ref<SVServicesManager> self = weak.lock();
    if (!self) return;
    ++self->qsfSwitchGeneration_;
    // A newer write owns the state by now, so this failure reaches its caller without touching the
    // switch.
    if (write != self->qsfSwitchWrites_) {
      if (failure) failure(error);
      return;
    }
    // The opposite settled state: what the service still holds. A request that failed because the
    // answer signed the account out (a 401) leaves the sign-out's disabled state: signed out,
    // streaming is off whatever the account holds.
    const bool signedIn = SVServicesAuthManager::shared().isSignedIn();
    // So a failed enable ends as Disabled, and a failed disable ends as Enabled while signed in
    // but as Disabled once signed out.
    self->setQsfDocumentsStreamingEnabledState(enabled || !signedIn ? Disabled : Enabled);
    if (failure) failure(error);
  };
  SVServicesAuthManager::shared().executeForService(
      0,
      [weak, enabled, success, failed, write] {
        Ref<SVServicesManager> self = weak.lock();
        if (!self) return;
        self->mkflServicesManager_->putUsersQSFPrefs(
            OneFlag(SVMKFLServicesManager::qsfUserPrefEnabled(), enabled),
            [weak, enabled, success, write] {
              Ref<SVServicesManager> self = weak.lock();
              if (!self) return;
              ++self->qsfSwitchGeneration_;
              // An older write's answer must not end the in-progress state that a newer write has
              // set.
              if (write == self->qsfSwitchWrites_)
                self->setQsfDocumentsStreamingEnabledState(enabled ? Enabled : Disabled);
              if (success) success();
            },
            failed);
      },
      failed);
}

void SVServicesManager::fetchUsersQSFPrefsWithSuccess(std::function<void()> success, Failure failure) {
  Weak<SVServicesManager> weak(this);
  auto failed = [weak, failure](const Error& error) {
    Ref<SVServicesManager> self = weak.lock();
    if (!self || !SVServicesAuthManager::shared().isSignedIn()) return;
    // Errors of the URL domain count as no network, with code -1001 as the exception. Without a
    // network the stored auto-upload flag stays; after other failures it is turned off.
    const bool noNetwork = IsNetworkError(error, SVServicesConstants::servicesErrorCode_networkFailure()) ||
                           (error.domain == mira::net::kURLErrorDomain && error.code != -1001);
    if (!noNetwork) self->setQsfAutoUploadAllowed(false);
    if (failure) failure(error);
  };
  SVServicesAuthManager::shared().executeForService(
      0,
      [weak, success, failed] {
        Ref<SVServicesManager> self = weak.lock();
        if (!self) return;
        // Both generations are noted just before the request leaves, so a change made between here
        // and the answer shows up as a difference.
        const uint64_t switchAt = self->qsfSwitchGeneration_, visibilityAt = self->qsfVisibilityGeneration_;
        self->mkflServicesManager_->getUsersQSFPrefsWithSuccess(
            [weak, success, switchAt, visibilityAt](bool visible, bool enabled, bool autoUploadAllowed) {
              Ref<SVServicesManager> self = weak.lock();
              if (!self || !SVServicesAuthManager::shared().isSignedIn()) return;
              // A flag this device changed after the request went out keeps what it stored.
              const int state = self->qsfDocumentsStreamingEnabledState();
              // The in-progress test is needed beside the generation: a fetch sent after the
              // switch was flipped records the new generation, yet the write may still be
              // unanswered.
              const bool switchFresh = switchAt == self->qsfSwitchGeneration_ && state != EnablingInProgress &&
                                       state != DisablingInProgress;
              const bool visibilityFresh = visibilityAt == self->qsfVisibilityGeneration_;
              const bool wasEnabled = state == Enabled;
              // Reports only a switch that was off here and that a fresh answer turns on, for
              // example one enabled from elsewhere.
              if (switchFresh && !wasEnabled && enabled) self->trackQSFEnabled();
              // A flag that is not fresh counts as unchanged, so it cannot cause a store by
              // itself. With a stale switch and the other two flags equal, `same` is true and
              // nothing is written.
              const bool same = (!switchFresh || wasEnabled == enabled) &&
                                (!visibilityFresh || visible == self->qsfUIVisible()) &&
                                autoUploadAllowed == BBPrefs::shared().get_qsfAutoUploadAllowed();
              if (!same) {
                if (switchFresh) self->setQsfDocumentsStreamingEnabledState(enabled ? Enabled : Disabled);
                if (visibilityFresh) self->setQsfUIVisible(visible);
                // Auto-upload has no generation of its own here, so the service's answer replaces
                // the stored value.
                self->setQsfAutoUploadAllowed(autoUploadAllowed);
              }
              if (success) success();
            },
            failed);
      },
      failed);
}

void SVServicesManager::getUsersIdentityWithCompletion(
    std::function<void(const std::optional<std::string>&, const std::optional<std::string>&)> completion) {
  mkflServicesManager_->getUsersIdentityWithCompletion(std::move(completion));
}
