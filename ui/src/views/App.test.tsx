import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { createWorkflowController } from '../logic/controller';
import { connectFileDrop } from '../logic/file-drop';
import { FakeBridge } from '../test-support/fake-bridge';
import { App, kDropTargetText } from './App';

let bridge: FakeBridge;

beforeEach(() => {
  bridge = new FakeBridge().install();
  bridge.handlers.set('list_recordings', () => []);
  bridge.handlers.set('shell:take_dropped_files', () => []);
  vi.stubGlobal('ResizeObserver', class { observe() {} unobserve() {} disconnect() {} });
});

afterEach(() => {
  cleanup();
  FakeBridge.uninstall();
  vi.unstubAllGlobals();
});

test('the drop target shows while files are dragged over the window, on any screen', () => {
  const controller = createWorkflowController();
  controller.start();
  const drop = connectFileDrop(controller.importFiles);
  render(<App controller={controller} fileDrag={drop} />);
  expect(screen.queryByText(kDropTargetText)).toBeNull();

  act(() => bridge.emit('file_drag', { over: true }));
  expect(screen.getByText(kDropTargetText).getAttribute('role')).toBe('status');
  act(() => controller.openSettings());
  expect(screen.getByText(kDropTargetText)).toBeTruthy();
  act(() => bridge.emit('file_drag', { over: false }));
  expect(screen.queryByText(kDropTargetText)).toBeNull();
  drop.stop();
});
