// The one way the front end gets its schema library. The page's policy forbids eval, so validators
// must never be compiled at run time: zod runs in its interpreted mode.
import { z } from 'zod';

z.config({ jitless: true });

export { z };
