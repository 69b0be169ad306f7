// Whether the desktop session starts Corvana: read afresh whenever the settings show it, since the
// entry may be changed by hand, and changed on the user's word.

import { failureText } from '../failure-text';
import type { ControllerContext } from './deps';

export interface LoginStartActions {
  refreshStartAtLogin: () => Promise<void>;
  setStartAtLogin: (enabled: boolean) => Promise<void>;
}

export function createLoginStart({ deps, store }: ControllerContext): LoginStartActions {
  const { update } = store;

  // The file may have been changed by hand since the last look, so the state shown is always the
  // one just read, never the last choice made here.
  const refreshStartAtLogin = async (): Promise<void> => {
    try {
      update({ startAtLogin: await deps.session.getStartAtLogin(), startAtLoginError: null });
    } catch (failure) {
      console.error('Failed to read the login start:', failure);
      update({ startAtLoginError: failureText(failure) });
    }
  };

  // The settings screen reads the login start afresh whichever way it is opened.
  store.react((previous, state) => {
    if (state.view === 'settings' && previous.view !== 'settings') void refreshStartAtLogin();
  });

  return {
    refreshStartAtLogin,
    setStartAtLogin: async (enabled) => {
      try {
        update({ startAtLogin: await deps.session.setStartAtLogin(enabled), startAtLoginError: null });
      } catch (failure) {
        console.error('Failed to change the login start:', failure);
        update({ startAtLoginError: failureText(failure) });
        // A change that failed half-way may still have changed something.
        try {
          update({ startAtLogin: await deps.session.getStartAtLogin() });
        } catch {
          // The error already shown covers it.
        }
      }
    },
  };
}
