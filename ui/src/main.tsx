import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { createWorkflowController } from './logic/controller';
import { connectDesktop } from './logic/desktop-requests';
import { connectFileDrop } from './logic/file-drop';
import './theme/theme.css';
import { App } from './views/App';

const controller = createWorkflowController();
controller.start();
connectDesktop(controller);
const fileDrop = connectFileDrop(controller.importFiles);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App controller={controller} fileDrag={fileDrop} />
  </StrictMode>,
);
