import { useCallback, useRef, useSyncExternalStore } from 'react';
import type { WorkflowController, WorkflowState } from '../logic/controller';
import { differOnlyInLevels } from '../logic/levels';

// The state the screens are drawn from. A change of the meters' levels alone keeps the state
// drawn last: the meters follow the levels on their own (RecordingLevels), twenty times a second,
// without the whole screen.
export function useScreenState(controller: WorkflowController): WorkflowState {
  const drawn = useRef<WorkflowState | null>(null);
  const snapshot = useCallback(() => {
    const state = controller.getState();
    if (drawn.current === null || !differOnlyInLevels(drawn.current, state)) drawn.current = state;
    return drawn.current;
  }, [controller]);
  return useSyncExternalStore(controller.subscribe, snapshot);
}
