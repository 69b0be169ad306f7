import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi, type MockInstance } from 'vitest';
import { ErrorBoundary } from './ErrorBoundary';

let consoleError: MockInstance<typeof console.error>;

beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  consoleError.mockRestore();
});

// A screen that fails to render while `broken` holds, as notes of an unexpected shape would.
function screenThatFails(broken: { value: boolean }) {
  return function Screen() {
    if (broken.value) throw new TypeError("Cannot read properties of null (reading 'map')");
    return <p>Recorder screen</p>;
  };
}

test('a failing screen shows the failure and the way back, which renders the screen again', () => {
  const broken = { value: true };
  const Screen = screenThatFails(broken);
  const onBack = vi.fn(() => {
    broken.value = false;
  });
  render(
    <ErrorBoundary onBackToRecorder={onBack}>
      <Screen />
    </ErrorBoundary>,
  );
  expect(screen.getByRole('alert').textContent).toBe(
    "Something went wrong: Cannot read properties of null (reading 'map')",
  );
  expect(consoleError).toHaveBeenCalledWith('A screen failed to render:', expect.any(TypeError), expect.any(String));

  act(() => {
    fireEvent.click(screen.getByRole('button', { name: 'Back to the recorder' }));
  });
  expect(onBack).toHaveBeenCalledTimes(1);
  expect(screen.getByText('Recorder screen')).toBeTruthy();
  expect(screen.queryByRole('alert')).toBeNull();
});

test('a screen that renders is shown as it is', () => {
  const Screen = screenThatFails({ value: false });
  render(
    <ErrorBoundary onBackToRecorder={() => {}}>
      <Screen />
    </ErrorBoundary>,
  );
  expect(screen.getByText('Recorder screen')).toBeTruthy();
  expect(consoleError).not.toHaveBeenCalled();
});
