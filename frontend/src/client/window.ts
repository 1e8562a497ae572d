// What the frame asks of the shell itself: the folder chooser, the home folder,
// file drops and the repository change events.
export {
  listenDragDrop,
  listenRepoChanged,
  pickFolder,
  resolveHomeFolder,
  type DragDropEvent,
} from '../bridge';
