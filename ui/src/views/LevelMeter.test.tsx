import { act, cleanup, render, screen } from '@testing-library/react';
import { Profiler } from 'react';
import { afterEach, expect, test } from 'vitest';
import { kInitialState, type WorkflowController, type WorkflowState } from '../logic/controller';
import { RecordingLevels } from './LevelMeter';
import { useScreenState } from './use-screen-state';

afterEach(cleanup);

// The part of the controller the meters and the screens read: its state and the news of a change.
function fakeController(first: Partial<WorkflowState>) {
  let state: WorkflowState = { ...kInitialState, status: 'recording', ...first };
  const listeners = new Set<() => void>();
  const controller = {
    getState: () => state,
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  } as unknown as WorkflowController;
  const change = (patch: Partial<WorkflowState>) =>
    act(() => {
      state = { ...state, ...patch };
      for (const listener of listeners) listener();
    });
  return { controller, change };
}

function ScreenProbe({ controller }: { controller: WorkflowController }) {
  const state = useScreenState(controller);
  return <p>{state.elapsedSeconds}</p>;
}

test.each([
  { name: 'new levels alone keep the screen as drawn', patch: { levels: { microphone: -12, computer: -30 } }, renders: 1, shown: '5' },
  { name: 'a new running time draws it again', patch: { elapsedSeconds: 6 }, renders: 2, shown: '6' },
  { name: 'and so does the silent microphone', patch: { microphoneSilent: true }, renders: 2, shown: '5' },
])('$name', ({ patch, renders, shown }) => {
  const { controller, change } = fakeController({ elapsedSeconds: 5, levels: { microphone: -20, computer: null } });
  let drawn = 0;
  render(
    <Profiler id="screen" onRender={() => (drawn += 1)}>
      <ScreenProbe controller={controller} />
    </Profiler>,
  );
  change(patch);
  expect(drawn).toBe(renders);
  expect(screen.getByText(shown)).toBeTruthy();
});

test('the meters follow the levels, drawn again only when a bar or value would look different', () => {
  const { controller, change } = fakeController({ levels: null });
  let drawn = 0;
  render(
    <Profiler id="levels" onRender={() => (drawn += 1)}>
      <RecordingLevels controller={controller} withComputer />
    </Profiler>,
  );
  const microphone = screen.getByRole('meter', { name: 'Microphone level' });
  const computer = screen.getByRole('meter', { name: 'Computer audio level' });
  const bar = (meter: HTMLElement) => (meter.firstElementChild as HTMLElement).style.transform;
  expect([microphone.getAttribute('aria-valuenow'), bar(microphone), bar(computer)]).toEqual(['-60', 'scaleX(0)', 'scaleX(0)']);

  change({ levels: { microphone: -12, computer: -30 } });
  expect([microphone.getAttribute('aria-valuenow'), computer.getAttribute('aria-valuenow')]).toEqual(['-12', '-30']);
  expect([bar(microphone), bar(computer)]).toEqual(['scaleX(0.8)', 'scaleX(0.5)']);
  expect(drawn).toBe(2);

  // A hundredth of a decibel moves a bar by far less than a pixel.
  change({ levels: { microphone: -12.01, computer: -30 } });
  expect(drawn).toBe(2);

  change({ levels: { microphone: -12, computer: null } });
  expect(computer.getAttribute('aria-valuetext')).toBe('Not recorded');
  expect(drawn).toBe(3);
});
